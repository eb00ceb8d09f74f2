# frozen_string_literal: true

require 'spec_helper'
require 'tmpdir'

# The fact, resolved with the built tool found on PATH and the library
# stand-in preloaded, answering as the test says.
describe 'cvclientcfg_uids' do
  around(:each) do |example|
    Dir.mktmpdir do |folder|
      @folder = folder
      saved = ENV.to_h.slice('PATH', 'STANDIN_UIDS', 'STANDIN_STATUS')
      begin
        example.run
      ensure
        ['STANDIN_UIDS', 'STANDIN_STATUS'].each { |name| ENV.delete(name) }
        ENV.update(saved)
        Facter.clear
      end
    end
  end

  def resolve
    Facter.clear
    load File.expand_path('../../../lib/facter/cvclientcfg_uids.rb', __dir__)
    Facter.value(:cvclientcfg_uids)
  end

  def tool_on_path
    ToolUnderTest.wrapper(@folder)
    ENV['PATH'] = "#{@folder}:#{ENV['PATH']}"
  end

  {
    'FSSTANDARD' => ['FSSTANDARD'],
    "FSSTANDARD\nORACLE" => ['FSSTANDARD', 'ORACLE'],
    '' => [],
  }.each do |uids, fact|
    it "is #{fact.inspect} when the library discovers #{uids.inspect}" do
      tool_on_path
      ENV['STANDIN_UIDS'] = uids
      expect(resolve).to eq(fact)
    end
  end

  it 'is absent when the library fails' do
    tool_on_path
    ENV['STANDIN_UIDS'] = 'FSSTANDARD'
    ENV['STANDIN_STATUS'] = '1'
    expect(resolve).to be_nil
  end

  it 'is absent without the tool' do
    ENV['PATH'] = @folder
    expect(resolve).to be_nil
  end
end
