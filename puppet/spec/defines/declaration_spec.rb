# frozen_string_literal: true

require 'spec_helper'

# The catalog is refused where it is compiled when its declaration holds the
# password in any spelling of tests/contract/password_keys.json, naming the
# record by its position and showing neither its value nor its key.
describe 'cvclientcfg::declaration', needs_utf8_tool: false do
  let(:title) { 'client' }

  Contract.table('password_keys.json')['cases'].each do |key_case|
    key = key_case['key']
    refused = key_case['verdict'] != 'other'
    forms = { 'a declaration string' => ";FILESYSTEM=STANDARD;#{key_case['equals'] ? "#{key}=hidden-value" : key}" }
    forms['a Hash'] = { 'FILESYSTEM' => 'STANDARD', key => 'hidden-value' } if key_case['equals']
    forms.each do |form, declaration|
      context "with the key #{key.inspect}#{key_case['equals'] ? '' : " without '='"} in #{form}" do
        let(:params) { { declaration: declaration, password: 'given-apart' } }

        if refused
          it 'fails to compile, naming the record by its position only' do
            expect { catalogue }.to raise_error(Puppet::Error) { |error|
              expect(error.message).to include('cvclientcfg::declaration[client]: record 2 of the declaration holds a password: ' \
                                               'give it with password or password_file')
              expect(error.message).to not_include('hidden-value').and(not_include('given-apart'))
              expect(error.message).not_to include(key) unless key == 'CVUSER_PWD'
            }
          end
        else
          it 'compiles into the resource type, as given' do
            is_expected.to contain_cvclientcfg_declaration('client').with(declaration: declaration, password: 'given-apart')
          end
        end
      end
    end
  end

  context 'with every parameter' do
    let(:params) do
      { declaration: ';FILESYSTEM=STANDARD', password_file: '/etc/cvclientcfg/password', applied_file: '/srv/applied.json',
        executable: '/opt/bin/cvclientcfg', allowed_statuses: ['account_incomplete', 2], strict: true, force: true, reapply: true }
    end

    it 'passes them all on' do
      is_expected.to contain_cvclientcfg_declaration('client').with(params.merge(password: nil))
    end
  end
end
